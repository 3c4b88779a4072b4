#pragma once

#include "app/form.h"
#include "app/services.h"
#include "store/connection.h"
#include "store/error.h"

#include <functional>
#include <future>
#include <memory>

namespace kiv
{

class TrayHost;

struct Services {
    Clock* clock = nullptr;
    MessageBox* messages = nullptr;
    Sound* sound = nullptr;
    TrayHost* tray = nullptr;
    // Ends the process with a status; tests record it instead.
    std::function<void(int)> exit;
};

// The program: its shared values, its windows and the two ways a failure is handled.
class App
{
public:
    App(QString programFolder, Services services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens a fresh connection on kiv.mdb (replacing the shared one), loads the main window
    // and shows it. Throws kiv::Error when the database cannot be opened.
    void Main();
    // Waits for the damage check of the connection the main window's load opened; throws
    // kiv::Error naming the file when it found damage. Does nothing when no check runs.
    void awaitDamageCheck();

    // Shows the failure in a critical message box, writes it to standard error and ends the
    // program with status 1 (start-up, window loads and the scheduler).
    void fatal(const QString& message);
    // The same message for a write the user asked for; the program goes on.
    void report(const QString& message);

    // Runs body; a kiv::Error ends the program.
    template <class F> void fatalGuard(F&& body)
    {
        try {
            body();
        } catch (const Error& error) {
            fatal(error.message());
        }
    }
    // Runs body; a kiv::Error is reported and false returned, the windows stay as they are.
    template <class F> bool userGuard(F&& body)
    {
        try {
            body();
            return true;
        } catch (const Error& error) {
            report(error.message());
            return false;
        }
    }

    // True once a failure has ended the program (only observable where exit returns: tests).
    bool ended() const { return ended_; }

    const QString& programFolder() const { return programFolder_; }
    QString databasePath() const;
    QString bellFilePath() const;
    const Services& services() const { return services_; }
    Clock& clock() const { return *services_.clock; }
    MessageBox& messages() const { return *services_.messages; }
    Sound& sound() const { return *services_.sound; }
    TrayHost* tray() const { return services_.tray; }

    // The open connection; throws when there is none yet.
    store::Connection& db() const;

    // Shared values of the start-up and tray modules.
    std::shared_ptr<store::Connection> dbConnection;
    store::Recordset taskRecordset;
    QString editTaskId;
    QString bellTaskId;
    QString bellName;
    bool trayShown = false;

    // The windows.
    Form kiv;
    Form newtask;
    Form kiv1;
    Form bell;
    Form bellsetup;

private:
    void startDamageCheck();
    std::future<QStringList> damageCheck_;
    QString programFolder_;
    Services services_;
    bool ended_ = false;
};

} // namespace kiv

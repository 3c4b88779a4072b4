// kivdb init PATH: writes a new, empty task database.
#include "store/error.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String("init")) {
        std::fprintf(stderr, "usage: kivdb init PATH\n");
        return 2;
    }
    try {
        kiv::store::createDatabase(args.at(2));
    } catch (const kiv::Error& error) {
        std::fprintf(stderr, "kivdb: %s\n", error.what());
        return 1;
    }
    return 0;
}

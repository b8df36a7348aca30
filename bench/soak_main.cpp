// quendal-soak: a working week of calls on the real program (the quendal built beside it) against an
// in-process fake service: the day's mix of calls with a fault every few dozen, then the figures that
// say whether it stays well: one popup per call and none left, descriptors, threads, log and memory
// growth, script errors. Run it through scripts/soak, which provides the Secret Service and a display.
//   --calls N        calls to ring (default 2000)
//   --fault-every N  calls between two faults (25)
//   --settle S       seconds idle before the first call and after the last one (30)
//   --out FILE       also write the table there
#include <cstdio>
#include <fstream>

#include <QCoreApplication>
#include <QDateTime>

#include "bench/signed_in_program.h"
#include "bench/soak.h"

namespace quendal::bench {
namespace {

struct Options {
    SoakPlan plan;
    std::string out;
};

Options parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == "--calls")
            o.plan.calls = value.toInt();
        else if (name == "--fault-every")
            o.plan.fault_every = value.toInt();
        else if (name == "--settle")
            o.plan.settle_s = value.toInt();
        else if (name == "--out")
            o.out = value.toStdString();
        else
            std::fprintf(stderr, "soak: unknown option %s\n", qPrintable(name));
    }
    return o;
}

int run(const Options& o)
{
    test::FakeService service;
    if (!service.listen()) {
        std::fprintf(stderr, "soak: the fake service could not listen\n");
        return 1;
    }
    test::FakeXsi xsi(QByteArray::fromStdString(SignedInProgram::account_of("soak")));
    if (!xsi.listen()) {
        std::fprintf(stderr, "soak: the fake XSI server could not listen\n");
        return 1;
    }
    SignedInProgram program(service, "soak", {}, true, xsi.base_url().toStdString());
    if (!program.start()) {
        std::fprintf(stderr, "soak: the signed-in program did not come up\n");
        return 1;
    }
    const std::string started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const SoakFigures figures = run_soak(program, service, xsi, o.plan);
    const std::string table =
        "Soak of " + std::to_string(o.plan.calls) + " calls, started " + started + "\n\n" + figures.table();
    std::fputs(table.c_str(), stdout);
    if (!o.out.empty())
        std::ofstream(o.out) << table;
    return figures.passed() ? 0 : 1;
}

}  // namespace
}  // namespace quendal::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return quendal::bench::run(quendal::bench::parse(app.arguments()));
}

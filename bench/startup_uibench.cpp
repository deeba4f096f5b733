// Start-up and memory against an empty Qt window as large as the screen: the program (orvane, on an
// embedded LIMS seeded with the demo laboratory) from its start until its login window is painted,
// and until every working window is painted as well, beside a program that shows one empty Qt
// window. Each run is a new process; the time is the wall time from its start to its report, the
// memory its resident size then (resident_kib). The windows are shown on the platform the
// benchmark runs on (offscreen unless QT_QPA_PLATFORM says otherwise).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const QString kProgram = QStringLiteral(ORVANE_BINARY_DIR "/src/orvane");
const QString kAdmin = QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin");

// The demo laboratory, seeded once per run of the benchmark.
const QString& configPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString config = dir.filePath(QStringLiteral("orvane.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(("lims.embedded_database = " + dir.filePath("lims.sqlite") + "\n" +
                    "paths.working_folder = " + dir.path() + "\n")
                       .toUtf8());
        file.close();
        QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/assets/settings.txt"),
                    dir.filePath(QStringLiteral("settings.txt")));
        QProcess seed;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_CONFIG"), config);
        seed.setProcessEnvironment(env);
        seed.start(kAdmin,
                   {QStringLiteral("lims"), QStringLiteral("seed"), QStringLiteral("--force")});
        if (!seed.waitForFinished(120000) || seed.exitCode() != 0)
            std::fprintf(stderr, "the demo laboratory could not be seeded\n");
        return config;
    }();
    return path;
}

// Starts the program (or this one as the empty window) and waits for its report.
void runStartUp(benchmark::State& state, const QString& program, const QStringList& arguments,
                const QString& probe) {
    double residentKib = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_STARTUP_PROBE"), probe);
        env.insert(QStringLiteral("ORVANE_CONFIG"), configPath());
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(QFileInfo(configPath()).path());
        QElapsedTimer timer;
        timer.start();
        child.start(program, arguments);
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        const qint64 ns = timer.nsecsElapsed();
        child.waitForFinished(30000);
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (words.value(0) != "ready") {
            state.SkipWithError("no report from the program");
            return;
        }
        state.SetIterationTime(double(ns) * 1e-9);
        residentKib += words.value(1).toDouble();
    }
    state.counters["resident_kib"] =
        residentKib / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_StartUpEmptyQtWindow(benchmark::State& state) {
    runStartUp(state, QCoreApplication::applicationFilePath(), {}, QStringLiteral("empty"));
}
BENCHMARK(BM_StartUpEmptyQtWindow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUpToLoginWindow(benchmark::State& state) {
    runStartUp(state, kProgram, {}, QStringLiteral("login"));
}
BENCHMARK(BM_StartUpToLoginWindow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUpEveryWindowShown(benchmark::State& state) {
    runStartUp(state, kProgram, {}, QStringLiteral("all"));
}
BENCHMARK(BM_StartUpEveryWindowShown)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The empty window: shown, painted once, then the report.
int emptyWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    // As large as the login window: the screen.
    QWidget window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->geometry());
    struct Painted : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !done) {
                done = true;
                QTimer::singleShot(0, [] {
                    qint64 residentKib = -1;
                    QFile status(QStringLiteral("/proc/self/status"));
                    if (status.open(QIODevice::ReadOnly))
                        for (const QByteArray& line : status.readAll().split('\n'))
                            if (line.startsWith("VmRSS:"))
                                residentKib =
                                    line.mid(6).trimmed().split(' ').value(0).toLongLong();
                    std::printf("ready %lld\n", static_cast<long long>(residentKib));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
            return false;
        }
        bool done = false;
    } painted;
    window.installEventFilter(&painted);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariable("ORVANE_STARTUP_PROBE") == QLatin1String("empty"))
        return emptyWindow(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

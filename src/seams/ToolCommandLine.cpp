/*
 * Applies the shared command-line rules on top of a tool's own QCommandLineParser options,
 * returning an exit status or -1 to go on; the second overload binds the running process's
 * arguments and standard streams.
 */
#include "seams/ToolCommandLine.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

int parseToolCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                         const QString& tool, QTextStream& out, QTextStream& err) {
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Show this help and end."));
    const QCommandLineOption versionOpt(QStringLiteral("version"),
                                        QStringLiteral("Show the version and end."));
    parser.addOption(helpOpt);
    parser.addOption(versionOpt);
    // The usage names the tool as it was called, whatever folder it lies in (help2man reads it).
    const auto usage = [&] {
        QString text = parser.helpText();
        if (!arguments.isEmpty()) {
            const QString called = arguments.first();
            // Every occurrence of the called path in the help text becomes its bare file name, so
            // "/opt/bin/tool" reads "tool".
            text.replace(called, QFileInfo(called).fileName());
        }
        return text;
    };
    auto refuse = [&](const QString& why) {
        err << tool << ": " << why << "\n" << usage();
        err.flush();
        return 2;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // A question is answered whatever else the line holds, as orvane-admin's commands do.
    if (parser.isSet(helpOpt)) {
        out << usage();
        out.flush();
        return 0;
    }
    // Help is checked before stray words, so "--help extra" still prints help, while version comes
    // after, so "--version extra" is refused with status 2.
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(versionOpt)) {
        // ORVANE_VERSION is joined to the literals at compile time, so it must expand to a string
        // literal.
        out << tool << " " ORVANE_VERSION "\n";
        out.flush();
        return 0;
    }
    return -1;
}

int parseToolCommandLine(QCommandLineParser& parser, const QString& tool) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    return parseToolCommandLine(parser, QCoreApplication::arguments(), tool, out, err);
}

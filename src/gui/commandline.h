#pragma once

// Trellon's command line, read in one place: what a start of the program is asked to do.
//
//   trellon [FILE [--rows TABLE [--sheet SHEET]]]   the window, on FILE, with a batch over TABLE
//   trellon --next | --stop | --show                passed on to the running Trellon
//   trellon --help | -h | --version                 answered and done
//
// A first argument that names an existing file is always that file, whatever it is called.

#include "core/nativefiles.h"
#include "desktop/instancechannel.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct CommandLine {
    enum class Kind {
        Window,  // the window, on `scenario` when there is one
        Help,    // --help or -h
        Version, // --version
        Command, // --next, --stop or --show alone, for the running Trellon: `command`
    };
    Kind kind = Kind::Window;
    InstanceRequest command = InstanceRequest::Show;
    // The first argument, opened when the window is first shown (an empty one too, which fails as any name
    // of no file does); further arguments are options or ignored.
    std::optional<QString> scenario;
    // "--rows TABLE" and "--sheet SHEET" after the scenario; empty when not given.
    QString table;
    QString sheet;
};

// arguments: without the program's name. exists: whether a file of that name exists.
CommandLine parseCommandLine(const QStringList &arguments,
                             const std::function<bool(const QString &)> &exists = fileExists);

// What --help and --version answer, ended by a line break; empty for the other kinds.
QString commandLineAnswer(const CommandLine &line);

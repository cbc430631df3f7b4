#pragma once

// Small helpers shared by the core tests: building steps, showing them readably in a failed
// comparison, and reading and writing whole files.

#include "taskfile.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<TStep>)
Q_DECLARE_METATYPE(std::vector<TVariable>)
Q_DECLARE_METATYPE(std::string)

inline TStep makeStep(std::int32_t type, std::string title, std::int32_t delay = 0, std::string text = {},
                      std::string variableName = {}) {
    TStep step;
    step.StepType = type;
    step.Title = std::move(title);
    step.Delay = delay;
    step.Text = std::move(text);
    step.VariableName = std::move(variableName);
    return step;
}

// One line per step with every field, so that QCOMPARE shows what differs.
inline QByteArray describeSteps(const std::vector<TStep> &steps) {
    QByteArray out;
    for (const TStep &step : steps) {
        out += "{type " + QByteArray::number(step.StepType) + ", title \"" + QByteArray::fromStdString(step.Title) +
               "\", delay " + QByteArray::number(step.Delay) + ", text \"" + QByteArray::fromStdString(step.Text) +
               "\", variable \"" + QByteArray::fromStdString(step.VariableName) + "\"}\n";
    }
    return out;
}

inline QByteArray bytesOf(const std::string &text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

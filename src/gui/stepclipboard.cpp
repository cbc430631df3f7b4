#include "stepclipboard.h"

#include "core/scenariojson.h"

#include <QMimeData>

const QString StepsMimeType = QStringLiteral("application/x-trellon-steps");

QMimeData *stepsMimeData(const std::vector<TStep> &steps) {
    const std::string json = WriteScenarioJson(steps);
    auto *data = new QMimeData;
    data->setData(StepsMimeType, QByteArray::fromStdString(json));
    data->setText(QString::fromStdString(json));
    return data;
}

std::optional<std::vector<TStep>> stepsFromMimeData(const QMimeData *data) {
    if (!data) {
        return std::nullopt;
    }
    QByteArray bytes;
    if (data->hasFormat(StepsMimeType)) {
        bytes = data->data(StepsMimeType);
    } else if (data->hasText()) {
        bytes = data->text().toUtf8();
    }
    // A scenario file's text is at most this large; a larger text is no steps, and reading it would only
    // exhaust memory.
    if (bytes.isEmpty() || bytes.size() > MaxScenarioFileSize) {
        return std::nullopt;
    }
    std::vector<TStep> steps;
    if (ReadScenario(bytes.toStdString(), steps) != ScenarioRead::Loaded || steps.empty()) {
        return std::nullopt;
    }
    return steps;
}

#include "stepeditform.h"

#include "core/namewarnings.h"
#include "gui/helpsections.h"
#include "gui/textfields.h"
#include "gui/windowplacement.h"
#include "ui_stepeditform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QShowEvent>
#include <limits>

namespace {

constexpr int ButtonTextMargin = 4;
constexpr qreal SmallestPointSize = 7;

// A duration is a non-empty run of ASCII digits whose value fits a signed 32-bit integer; leading zeros
// are allowed. Anything else is not a number: the caller stores 0 for it.
bool parseDelay(const QString &text, std::int32_t &value) {
    if (text.isEmpty()) {
        return false;
    }
    std::int64_t result = 0;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9') {
            return false;
        }
        result = result * 10 + (ch.unicode() - u'0');
        if (result > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(result);
    return true;
}

// True when every caption shows whole in the fixed layout.
bool captionsFit(const QWidget *window) {
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->sizeHint().width() > label->width()) {
            return false;
        }
    }
    for (const QRadioButton *item : window->findChildren<QRadioButton *>()) {
        if (item->sizeHint().width() > item->width()) {
            return false;
        }
    }
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->fontMetrics().horizontalAdvance(button->text()) + 2 * ButtonTextMargin > button->width()) {
            return false;
        }
    }
    return true;
}

} // namespace

TStepEdit_Form::TStepEdit_Form(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TStepEdit_Form>()) {
    ui->setupUi(this);
    setFixedFrame(this, Qt::Dialog);

    // The layout is fixed in pixels and measured for the usual 9-point Windows font. Wider desktop fonts
    // would cut the longer captions off, so the dialog's font shrinks in half points until they fit.
    fitCaptions(this, 0.5, SmallestPointSize, [this] { return captionsFit(this); });

    ui->Type_ButtonGroup->setId(ui->Copy_RadioButton, stCopy);
    ui->Type_ButtonGroup->setId(ui->Display_RadioButton, stDisplay);
    ui->Type_ButtonGroup->setId(ui->Input_RadioButton, stInput);

    // The validator covers pasted text as well as typed keys: a paste that would leave anything but
    // digits in the field is refused as a whole. ASCII digits only, since only they make a number.
    ui->Delay_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));

    WrapLongRunsAnywhere(ui->Text_Memo);

    connect(ui->Type_ButtonGroup, &QButtonGroup::idToggled, this, &TStepEdit_Form::DataChange);
    connect(ui->Title_Edit, &QLineEdit::textChanged, this, &TStepEdit_Form::DataChange);
    connect(ui->Delay_Edit, &QLineEdit::textChanged, this, &TStepEdit_Form::DataChange);
    connect(ui->VariableName_Edit, &QLineEdit::textChanged, this, &TStepEdit_Form::DataChange);
    connect(ui->Text_Memo, &QPlainTextEdit::textChanged, this, &TStepEdit_Form::DataChange);
    connect(ui->OK_Button, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->Help_Button, &QPushButton::clicked, this, &TStepEdit_Form::Help_ButtonClick);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &TStepEdit_Form::Help_ButtonClick);
}

TStepEdit_Form::~TStepEdit_Form() = default;

void TStepEdit_Form::SetStep(const TStep &step) {
    loadedStepType = step.StepType;
    ui->Delay_Edit->setText(QString::number(step.Delay));
    SetMemoText(ui->Text_Memo, QString::fromStdString(step.Text));
    loadedText = step.Text;
    loadedTextAsShown = MemoText(ui->Text_Memo);
    ui->VariableName_Edit->setText(QString::fromStdString(step.VariableName));
    ui->Title_Edit->setText(QString::fromStdString(step.Title));
    if (QAbstractButton *item = ui->Type_ButtonGroup->button(step.StepType)) {
        item->setChecked(true);
    } else {
        // An exclusive group cannot be emptied directly; a type code without an item leaves none
        // selected, so OK stays off until the person picks a type.
        ui->Type_ButtonGroup->setExclusive(false);
        for (QAbstractButton *button : ui->Type_ButtonGroup->buttons()) {
            button->setChecked(false);
        }
        ui->Type_ButtonGroup->setExclusive(true);
    }
    UpdateControls();
    CheckData();
    showNameWarnings();
}

void TStepEdit_Form::GetStep(TStep &step) const {
    std::int32_t delay = 0;
    step.Delay = parseDelay(ui->Delay_Edit->text(), delay) ? delay : 0;
    const QString text = MemoText(ui->Text_Memo);
    step.Text = text == loadedTextAsShown ? loadedText : text.toStdString();
    const int checked = ui->Type_ButtonGroup->checkedId();
    step.StepType = checked >= 0 ? checked : loadedStepType;
    step.Title = ui->Title_Edit->text().toStdString();
    step.VariableName = ui->VariableName_Edit->text().toStdString();
}

void TStepEdit_Form::showEvent(QShowEvent *event) {
    // Only a show from the program starts a new edit; a window restored by the system keeps its state.
    // QDialog's own handler centres the dialog over its parent on every such showing.
    if (!event->spontaneous()) {
        OnShow();
    }
    QDialog::showEvent(event);
}

void TStepEdit_Form::OnShow() {
    if (IsNew) {
        setWindowTitle(QStringLiteral("Создание шага"));
        loadedStepType = stCopy;
        loadedText.clear();
        loadedTextAsShown.clear();
        ui->Copy_RadioButton->setChecked(true);
        ui->Title_Edit->clear();
        ui->Delay_Edit->clear();
        ui->VariableName_Edit->clear();
        SetMemoText(ui->Text_Memo, QString());
    } else {
        setWindowTitle(QStringLiteral("Редактирование шага"));
    }
    UpdateControls();
    CheckData();
    showNameWarnings();
    // The dialog is shown again and again and would keep the focus where the last edit left it: on
    // "Отмена" after a Cancel, where the first space typed closes it again. Each edit starts in the title,
    // selected as a dialog's first field is on Windows, whatever focus reason the platform gives.
    ui->Title_Edit->setFocus();
    ui->Title_Edit->selectAll();
}

void TStepEdit_Form::setScenario(const std::vector<TStep> &steps, std::size_t index) {
    nameWarnings = std::make_unique<NameWarnings>(steps, index);
    showNameWarnings();
}

void TStepEdit_Form::DataChange() {
    CheckData();
    UpdateControls();
    showNameWarnings();
}

void TStepEdit_Form::showNameWarnings() {
    QStringList warnings;
    if (nameWarnings) {
        TStep step;
        GetStep(step);
        for (const std::string &warning : nameWarnings->check(step)) {
            warnings << QString::fromStdString(warning);
        }
    }
    // One line fits between the text and the buttons: the first warning as far as it fits, all of them in
    // the tooltip and for screen readers.
    QLabel *label = ui->NameWarning_Label;
    const QString first = warnings.isEmpty() ? QString() : warnings.first();
    label->setText(label->fontMetrics().elidedText(first, Qt::ElideRight, label->width()));
    label->setToolTip(warnings.join(QLatin1Char('\n')));
    label->setAccessibleDescription(warnings.join(QLatin1Char(' ')));
}

void TStepEdit_Form::UpdateControls() {
    const int type = ui->Type_ButtonGroup->checkedId();
    if (type < stCopy || type > stInput) {
        return;
    }
    const bool input = type == stInput;
    ui->Delay_Edit->setEnabled(!input);
    ui->Text_Memo->setEnabled(!input);
    ui->VariableName_Edit->setEnabled(input);
}

void TStepEdit_Form::CheckData() {
    const int type = ui->Type_ButtonGroup->checkedId();
    std::int32_t delay = 0;
    bool complete = false;
    if (type == stCopy || type == stDisplay) {
        complete = !ui->Text_Memo->document()->isEmpty() && parseDelay(ui->Delay_Edit->text(), delay);
    } else if (type == stInput) {
        complete = !ui->VariableName_Edit->text().isEmpty();
    }
    ui->OK_Button->setEnabled(complete && !ui->Title_Edit->text().isEmpty());
}

void TStepEdit_Form::Help_ButtonClick() {
    emit helpRequested(HelpSection::StepTypes);
}

#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TMain_Form;
}

class TMain_Form : public QWidget {
    Q_OBJECT

public:
    explicit TMain_Form(QWidget *parent = nullptr);
    ~TMain_Form() override;

private:
    std::unique_ptr<Ui::TMain_Form> ui;
};

#pragma once
#include "platform/controls/TButton.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/TLabel.h"
#include "platform/controls/TPanel.h"
#include "support/fixtures.h"
#include "support/typing.h"
#include "ui/TForm1.h"

#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Closes every message box that opens while it lives, with OK, and remembers what each showed.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    QStringList texts() const;
    void clear() { boxes_.clear(); }

private:
    void poll();
    QTimer timer_;
    std::vector<ShownBox> boxes_;
};

// The window as the program starts it: the database file (a fixture copied beside a stand-in
// executable in a temporary ODBC folder), registered and connected by the create event, then
// shown and active with the focus in the city box.
struct FormOptions {
    QString database = QStringLiteral("small.mdb"); // the fixture copied as commondb1.mdb; empty: none
    bool show = true;
    bool registerDriver = true;
    std::function<void(OdbcSandbox&)> prepare; // runs before the window is created
};

class FormFixture {
public:
    explicit FormFixture(const QString& databaseFixture = QStringLiteral("small.mdb"), bool show = true);
    explicit FormFixture(const FormOptions& options);
    ~FormFixture();

    TForm1& form() { return *form_; }
    OdbcSandbox& sandbox() { return sandbox_; }
    MessageBoxRecorder& boxes() { return boxes_; }
    void showAndActivate();
    // Destroys the window, as the program's end does.
    void destroyForm() { form_.reset(); }

private:
    OdbcSandbox sandbox_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TForm1> form_;
};

// A box's text and background colour, whether it is an edit box or a combo box.
QString boxText(const QWidget* box);
QColor boxColor(const QWidget* box);

} // namespace testsupport

#pragma once
// The entry window: the boxes for the parts of one address, their labels, the address line at
// the bottom, one button, and the data components that feed the three lists.

#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TSession.h"
#include "platform/db/TStringField.h"
#include "ui/wait_pointer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QScrollArea;
namespace ui {
class FirstPickWarmup;
class InputBehaviour;
} // namespace ui
namespace vcl {
class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TPanel;
} // namespace vcl

namespace reference {
struct ReadNames;
}

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The window's components, under their design names; the fields as the lookups declare them
    // (reference::kCityFields, ...).
    vcl::TButton* Button1;
    db::TSession Session{QStringLiteral("Session")};
    db::TQuery Qy1{QStringLiteral("Qy1"), QStringLiteral("DB1")};
    db::TDatabase DB1{QStringLiteral("DB1")};
    db::TQuery Qy2{QStringLiteral("Qy2"), QStringLiteral("DB1")};
    db::TStringField Qy1cityno;
    db::TStringField Qy1citynm;
    db::TStringField Qy2cityno;
    db::TStringField Qy2codeno;
    db::TStringField Qy2areano;
    db::TStringField Qy2areanm;
    db::TQuery Qy3{QStringLiteral("Qy3"), QStringLiteral("DB1")};
    db::TStringField Qy3areano;
    db::TStringField Qy3roadnm;
    db::TStringField Qy3roadno;
    db::TDataSource DScity{QStringLiteral("DScity"), Qy1};
    db::TDataSource DSblock{QStringLiteral("DSblock"), Qy2};
    db::TDataSource DSaddress{QStringLiteral("DSaddress"), Qy3};
    db::TStringField Qy3CODENO;
    db::TStringField Qy3CITYNO;
    vcl::TPanel* Panel4;
    vcl::TPanel* Panel1;
    vcl::TLabel* Label1;
    vcl::TLabel* Label2;
    vcl::TLabel* Label3;
    vcl::TLabel* Label4;
    vcl::TComboBox* CB_Block;
    vcl::TComboBox* CB_city;
    vcl::TEdit* ED;
    vcl::TComboBox* CB_Address;
    vcl::TPanel* Panel2;
    vcl::TLabel* Label5;
    vcl::TLabel* Label6;
    vcl::TLabel* Label7;
    vcl::TLabel* Label8;
    vcl::TLabel* Label9;
    vcl::TEdit* Ed1;
    vcl::TEdit* Ed2;
    vcl::TEdit* Ed3;
    vcl::TEdit* Ed4;
    vcl::TEdit* Ed5;
    vcl::TPanel* Panel3;
    vcl::TEdit* Ed6;

    // Event handlers.
    void FormClose(QObject* Sender, TCloseAction& Action);
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void CB_cityEnter(QObject* Sender);
    void CB_cityExit(QObject* Sender);
    void FormKeyPress(QObject* Sender, QChar& Key);
    void EDEnter(QObject* Sender);
    void EDExit(QObject* Sender);
    void CB_cityChange(QObject* Sender);
    void CB_BlockChange(QObject* Sender);
    void EDChange(QObject* Sender);
    void Ed1KeyPress(QObject* Sender, QChar& Key);
    QString FinallAdrs();
    void Button1Click(QObject* Sender);

    // The focus colour of the box being typed into, and the rest colour of the others.
    static QColor focusColor();
    static QColor restColor();

    // The window's client area (inside the scroll area) that holds the panels and the button.
    QWidget* clientArea() const { return client_; }

    // Moves the focus as the window's next-control command does: to the next tab stop after
    // the focused control, wrapping; with nothing focused, to the first tab stop.
    void selectNextControl();

    // Whether the wait pointer shows the database at work.
    bool waitPointerShown() const { return waitPointer_.shown(); }

    // What the window prepares, once the tables are copied ahead, for the names' first drawing;
    // nullptr before the copy ahead begins.
    const ui::FirstPickWarmup* firstPickWarmup() const { return warmup_.get(); }

    // From an accepted close on, no event reaches a handler.
    bool closing() const { return closing_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void nameAfterLabels();
    void wireEvents();
    void declareFields();
    void installInputBehaviour();
    void refill(vcl::TComboBox& box, reference::ReadNames read);
    void refillRoads();
    void writeAddressLine();
    // Runs a handler inside the error box's guard, unless the window is closing.
    void dispatch(const std::function<void()>& handler);
    void stopHandlers();
    std::vector<QWidget*> eventSources() const;

    QScrollArea* scroll_ = nullptr;
    QWidget* client_ = nullptr;
    QString DropAliasName;
    bool shown_ = false;
    bool closing_ = false;
    std::unique_ptr<ui::InputBehaviour> input_; // the key preview and the focus highlight
    ui::WaitPointer waitPointer_;
    std::unique_ptr<ui::FirstPickWarmup> warmup_;
};

// The one window of the program.
extern TForm1* Form1;

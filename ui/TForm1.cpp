#include "ui/TForm1.h"

#include "data/reference_tables.h"
#include "platform/controls/TButton.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/TLabel.h"
#include "platform/controls/TPanel.h"
#include "platform/controls/errorbox.h"
#include "ui/copy_ahead.h"
#include "ui/first_pick_warmup.h"
#include "ui/input_behaviour.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

TForm1* Form1 = nullptr;

namespace {

const QString kMingFace = QStringLiteral("細明體");

QFont mingFont(int pixelHeight)
{
    static const bool substituted = [] {
        QFont::insertSubstitution(kMingFace, QStringLiteral("AR PL UMing TW"));
        return true;
    }();
    (void)substituted;
    QFont font(kMingFace);
    font.setPixelSize(pixelHeight);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

template <class Control> Control* place(Control* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

vcl::TComboBox* combo(QWidget* parent, int left, int top, int maxBytes, int dropDownCount)
{
    auto* box = place(new vcl::TComboBox(parent), left, top, 145, 24);
    box->setMaxLength(maxBytes);
    box->setDropDownCount(dropDownCount);
    return box;
}

vcl::TEdit* edit(QWidget* parent, int left, int top, int width, int height, int maxBytes)
{
    auto* box = place(new vcl::TEdit(parent), left, top, width, height);
    box->setMaxLength(maxBytes);
    return box;
}

// A field component as the lookups declare it.
db::TStringField declared(const reference::DeclaredField& field)
{
    return {QString::fromLatin1(field.name), QString::fromLatin1(field.column), field.size};
}

// Runs a task once, after the window's first exposure has been painted.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWindow* window, std::function<void()> task) : QObject(window), task_(std::move(task))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The exposure is painted when this returns; the task runs on the next turn.
            QTimer::singleShot(0, this, [this] {
                task_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> task_;
};

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Qy1cityno(declared(reference::kCityFields[0])), Qy1citynm(declared(reference::kCityFields[1])),
      Qy2cityno(declared(reference::kDistrictFields[0])), Qy2codeno(declared(reference::kDistrictFields[3])),
      Qy2areano(declared(reference::kDistrictFields[1])), Qy2areanm(declared(reference::kDistrictFields[2])),
      Qy3areano(declared(reference::kRoadFields[2])), Qy3roadnm(declared(reference::kRoadFields[4])),
      Qy3roadno(declared(reference::kRoadFields[3])), Qy3CODENO(declared(reference::kRoadFields[0])),
      Qy3CITYNO(declared(reference::kRoadFields[1]))
{
    setObjectName(QStringLiteral("Form1"));
    buildLayout();
    declareFields();
    wireEvents();
    waitPointer_.followEngineWork();
}

TForm1::~TForm1()
{
    stopHandlers();
    // What the focus's leaving sets off (an input method committing its composition) comes now,
    // while every part of the window still exists, and reaches no handler.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // The queries and fields are members too: disconnect while all of them still exist.
    try {
        DB1.setConnected(false);
    } catch (const std::exception&) {
        // Nothing is left to report to once the window is gone.
    }
    if (Form1 == this)
        Form1 = nullptr;
}

// The controls are created in tab-cycle order, which is the order Qt's focus chain keeps:
// Button1, then the upper band, the number boxes and the address line.
void TForm1::buildLayout()
{
    setWindowTitle(QStringLiteral("Form1"));
    setFont(mingFont(15));
    move(160, 166);
    resize(485, 205);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    client_ = new QWidget;
    client_->setFixedSize(485, 205);
    client_->setObjectName(QStringLiteral("ClientArea"));
    scroll_->setWidget(client_);

    using Bevel = vcl::TPanel::Bevel;
    Button1 = place(new vcl::TButton(QStringLiteral("Button1"), client_), 408, 170, 75, 25);
    Panel4 = place(new vcl::TPanel(client_, Bevel::Raised, Bevel::None), 1, 0, 484, 169);
    Panel1 = place(new vcl::TPanel(Panel4, Bevel::Raised, Bevel::Lowered), 8, 9, 465, 89);

    const QFont bandFont = mingFont(16);
    Label1 = place(new vcl::TLabel(QStringLiteral("縣/市："), Panel1), 8, 14, 56, 16);
    Label2 = place(new vcl::TLabel(QStringLiteral("鄉/鎮/市/區："), Panel1), 216, 14, 104, 16);
    Label4 = place(new vcl::TLabel(QStringLiteral("村："), Panel1), 32, 54, 32, 16);
    Label3 = place(new vcl::TLabel(QStringLiteral("路/街："), Panel1), 264, 54, 56, 16);
    CB_city = combo(Panel1, 64, 10, 14, 12);
    CB_Block = combo(Panel1, 317, 10, 14, 12);
    ED = edit(Panel1, 64, 50, 145, 24, 0);
    CB_Address = combo(Panel1, 317, 50, 30, 18);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label1, Label2, Label3, Label4, CB_city, CB_Block, ED, CB_Address})
        w->setFont(bandFont);

    Panel2 = place(new vcl::TPanel(Panel4, Bevel::Raised, Bevel::Lowered), 8, 100, 465, 32);
    Label5 = place(new vcl::TLabel(QStringLiteral("巷"), Panel2), 92, 6, 16, 16);
    Label6 = place(new vcl::TLabel(QStringLiteral("弄"), Panel2), 174, 6, 16, 16);
    Label7 = place(new vcl::TLabel(QStringLiteral("號"), Panel2), 258, 6, 16, 16);
    Label8 = place(new vcl::TLabel(QStringLiteral("樓"), Panel2), 339, 6, 16, 16);
    Label9 = place(new vcl::TLabel(QStringLiteral("之"), Panel2), 366, 6, 16, 16);
    Ed1 = edit(Panel2, 38, 4, 43, 24, 5);
    Ed2 = edit(Panel2, 120, 4, 43, 24, 5);
    Ed3 = edit(Panel2, 201, 4, 43, 24, 5);
    Ed4 = edit(Panel2, 286, 4, 43, 24, 3);
    Ed5 = edit(Panel2, 394, 4, 33, 23, 3); // the window's font: one pixel shorter
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, Label6, Label7, Label8, Label9, Ed1, Ed2, Ed3, Ed4})
        w->setFont(bandFont);

    Panel3 = place(new vcl::TPanel(Panel4, Bevel::Raised, Bevel::Lowered), 8, 135, 467, 27);
    Ed6 = edit(Panel3, 1, 1, 465, 24, 0);
    Ed6->setFont(bandFont);

    const std::pair<QObject*, const char*> names[] = {{Button1, "Button1"},
                                                      {Panel4, "Panel4"},
                                                      {Panel1, "Panel1"},
                                                      {Panel2, "Panel2"},
                                                      {Panel3, "Panel3"},
                                                      {Label1, "Label1"},
                                                      {Label2, "Label2"},
                                                      {Label3, "Label3"},
                                                      {Label4, "Label4"},
                                                      {Label5, "Label5"},
                                                      {Label6, "Label6"},
                                                      {Label7, "Label7"},
                                                      {Label8, "Label8"},
                                                      {Label9, "Label9"},
                                                      {CB_city, "CB_city"},
                                                      {CB_Block, "CB_Block"},
                                                      {CB_Address, "CB_Address"},
                                                      {ED, "ED"},
                                                      {Ed1, "Ed1"},
                                                      {Ed2, "Ed2"},
                                                      {Ed3, "Ed3"},
                                                      {Ed4, "Ed4"},
                                                      {Ed5, "Ed5"},
                                                      {Ed6, "Ed6"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));
    nameAfterLabels();
    for (QWidget* number : {static_cast<QWidget*>(Ed1), static_cast<QWidget*>(Ed2), static_cast<QWidget*>(Ed3),
                            static_cast<QWidget*>(Ed4), static_cast<QWidget*>(Ed5)})
        number->setAttribute(Qt::WA_InputMethodEnabled, false);
}

// A screen reader names each box after its label, as Qt names a label's buddy: the caption
// without its colon; the number boxes after the word beside them. The address line has no label.
void TForm1::nameAfterLabels()
{
    const std::pair<vcl::TLabel*, QWidget*> labelled[] = {{Label1, CB_city},    {Label2, CB_Block}, {Label4, ED},
                                                          {Label3, CB_Address}, {Label5, Ed1},      {Label6, Ed2},
                                                          {Label7, Ed3},        {Label8, Ed4},      {Label9, Ed5}};
    for (const auto& [label, box] : labelled) {
        label->setBuddy(box);
        QString name = label->caption();
        if (name.endsWith(QStringLiteral("：")))
            name.chop(1);
        box->setAccessibleName(name);
        // The field inside a combo box takes the focus with it and is announced on its own.
        if (auto* comboBox = qobject_cast<vcl::TComboBox*>(box))
            comboBox->edit().setAccessibleName(name);
    }
    Ed6->setAccessibleName(QStringLiteral("地址"));
}

void TForm1::declareFields()
{
    for (db::TStringField* field : {&Qy1cityno, &Qy1citynm})
        Qy1.addField(*field);
    for (db::TStringField* field : {&Qy2cityno, &Qy2areano, &Qy2areanm, &Qy2codeno})
        Qy2.addField(*field);
    for (db::TStringField* field : {&Qy3CODENO, &Qy3CITYNO, &Qy3areano, &Qy3roadno, &Qy3roadnm})
        Qy3.addField(*field);
}

void TForm1::wireEvents()
{
    connect(CB_city, &vcl::TComboBox::changed, this, [this] { dispatch([this] { CB_cityChange(CB_city); }); });
    connect(CB_Block, &vcl::TComboBox::changed, this, [this] { dispatch([this] { CB_BlockChange(CB_Block); }); });
    connect(CB_Address, &vcl::TComboBox::changed, this, [this] { dispatch([this] { EDChange(CB_Address); }); });
    for (vcl::TEdit* box : {ED, Ed1, Ed2, Ed3, Ed4, Ed5})
        connect(box, &vcl::TEdit::changed, this, [this, box] { dispatch([this, box] { EDChange(box); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { dispatch([this] { Button1Click(Button1); }); });
    installInputBehaviour();
}

// The key preview and the focus highlight, on every box, the button and the combo boxes' lists.
void TForm1::installInputBehaviour()
{
    ui::InputBehaviour::Handlers handlers;
    handlers.comboBoxEntered = [this](QObject* box) { CB_cityEnter(box); };
    handlers.comboBoxLeft = [this](QObject* box) { CB_cityExit(box); };
    handlers.textBoxEntered = [this](QObject* box) { EDEnter(box); };
    handlers.textBoxLeft = [this](QObject* box) { EDExit(box); };
    handlers.windowKeyPress = [this](QObject* sender, QChar& key) { FormKeyPress(sender, key); };
    handlers.numberKeyPress = [this](QObject* box, QChar& key) { Ed1KeyPress(box, key); };
    ui::InputBehaviour::Controls controls{
        this, {CB_city, CB_Block, CB_Address}, {ED, Ed1, Ed2, Ed3, Ed4, Ed5, Ed6}, {Ed1, Ed2, Ed3, Ed4, Ed5}, Button1};
    input_ = std::make_unique<ui::InputBehaviour>(std::move(controls), std::move(handlers));
    input_->install();
}

// The boxes, the button and the combo boxes' lists: everything whose events reach a handler.
std::vector<QWidget*> TForm1::eventSources() const
{
    std::vector<QWidget*> sources{CB_city, CB_Block, ED, CB_Address, Ed1, Ed2, Ed3, Ed4, Ed5, Ed6, Button1};
    for (vcl::TComboBox* box : {CB_city, CB_Block, CB_Address})
        sources.push_back(box->view());
    return sources;
}

void TForm1::dispatch(const std::function<void()>& handler)
{
    if (!closing_)
        vcl::guarded(handler);
}

// Once the close is accepted, the window takes no further event to a handler: not the
// composition an input method commits as the focus leaves, a pick from a list still open, the
// wait pointer's timer, the copy ahead, or the keys that were waiting. What is still being
// composed is dropped.
void TForm1::stopHandlers()
{
    if (closing_)
        return;
    closing_ = true;
    waitPointer_.stop();
    if (warmup_)
        warmup_->stop();
    if (input_)
        input_->remove();
    for (QWidget* source : eventSources())
        disconnect(source, nullptr, this, nullptr);
    for (vcl::TComboBox* box : {CB_city, CB_Block, CB_Address})
        box->hidePopup();
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        QGuiApplication::inputMethod()->reset();
}

void TForm1::Button1Click(QObject*) {}

void TForm1::showEvent(QShowEvent* e)
{
    if (!shown_) {
        shown_ = true;
        vcl::guarded([this] { FormShow(this); });
        if (windowHandle())
            new AfterFirstPaint(windowHandle(), [this] {
                dispatch([this] { warmup_ = ui::copyLookupTablesAhead(*this, waitPointer_); });
            });
    }
    QWidget::showEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    TCloseAction action = caHide;
    const bool ran = vcl::guarded([this, &action] { FormClose(this, action); });
    if (!ran || action == caNone) {
        e->ignore();
        return;
    }
    e->accept();
    stopHandlers();
}

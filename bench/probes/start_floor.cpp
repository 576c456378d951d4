// The least a start of the window costs: an empty window of the entry window's size and place,
// with one caption in the entry window's Chinese font (so it loads the same fonts), shown and
// left open until it is ended.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.move(160, 166);
    window.resize(485, 205);
    auto* caption = new QLabel(QString::fromUtf8("縣/市："), &window);
    QFont font(QStringLiteral("AR PL UMing TW"));
    font.setPixelSize(16);
    caption->setFont(font);
    caption->move(8, 14);
    caption->adjustSize(); // measures the text, as the entry window's boxes do while built
    window.show();
    return QApplication::exec();
}

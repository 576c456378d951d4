// Saves a picture of the entry window, as it opens, to a PNG file.
//   window_snapshot OUTPUT.png [EXECUTABLE]   (EXECUTABLE: where the program stands, for its database)
#include "app/application.h"
#include "platform/base/module_path.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc > 2)
        base::setModuleFileNameForTesting(QByteArray(argv[2]));
    QApplication::setApplicationName(QStringLiteral("Project1"));
    TForm1* form = app::createForm();
    form->show();
    form->activateWindow();
    (void)QTest::qWaitForWindowActive(form, 2000);
    QTest::qWait(100);
    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    delete form;
    return saved ? 0 : 1;
}

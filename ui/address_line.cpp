// The window's address line: composed from the nine boxes and the five unit labels.
#include "ui/TForm1.h"

#include "address/composition.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/TLabel.h"

QString TForm1::FinallAdrs()
{
    const address::Parts parts{CB_city->text(), CB_Block->text(), ED->text(),  CB_Address->text(), Ed1->text(),
                               Ed2->text(),     Ed3->text(),      Ed4->text(), Ed5->text()};
    const address::Words words{Label5->text(), Label6->text(), Label7->text(), Label8->text(), Label9->text()};
    return address::composeLine(parts, words);
}

// Ed6 is rewritten only when the line differs, so an equal line leaves its caret and selection.
void TForm1::writeAddressLine()
{
    const QString line = FinallAdrs();
    if (Ed6->text() != line)
        Ed6->setText(line);
}

void TForm1::EDChange(QObject*) { writeAddressLine(); }

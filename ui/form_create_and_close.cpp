// The window's creation and close: the connection registered and made at the creation,
// undone at the close.
#include "ui/TForm1.h"

#include "data/connection.h"
#include "data/reference_tables.h"
#include "platform/base/module_path.h"

void TForm1::FormCreate(QObject*)
{
    // Bytes as the system gives them: a folder name need not be UTF-8.
    const QByteArray folder = reference::executableFolder(base::moduleFileName());
    // A refused registration does not stop the start: the connection still reads the file
    // beside the program, or its failure tells why the data source names another one.
    reference::connectDatabase(DB1, folder, reference::registerDataSource(folder));
}

void TForm1::FormClose(QObject*, TCloseAction&)
{
    DB1.setConnected(false);
    if (Session.isAlias(DropAliasName))
        Session.deleteAlias(DropAliasName);
}

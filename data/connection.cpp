// Registering the reference database as a data source and connecting to it.
#include "ui/TForm1.h"

#include "data/reference_tables.h"
#include "platform/module_path.h"

#include <odbcinst.h>

void TForm1::FormCreate(QObject*)
{
    const QByteArray folder = reference::executableFolder(platform::moduleFileName());
    const QByteArray attributes = reference::dataSourceAttributes(folder);
    // A refused registration goes unnoticed: an earlier one may still serve the connection.
    (void)SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, reference::kDriverDescription, attributes.constData());
    DB1.setAliasName(QString::fromLatin1(reference::kDataSourceName));
    DB1.indexCopy(reference::kRoadTable, reference::kRoadIndexColumns);
    DB1.setConnected(true);
}

void TForm1::FormClose(QObject*, TCloseAction&)
{
    DB1.setConnected(false);
    if (Session.IsAlias(DropAliasName))
        Session.DeleteAlias(DropAliasName);
}

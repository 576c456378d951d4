// Queries with declared string fields, run on the statement database.
#include "platform/db/TQuery.h"

#include "platform/db/TDatabase.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/TQuery_impl.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/shared/list_positions.h"
#include "platform/db/shared/table_info.h"

#include <sqlite3.h>

#include <utility>

namespace db {

namespace {

// Hands the statement back to its database, which keeps it for the next open of the same text,
// and takes the query off its database's list of open queries.
void release(TQuery::Impl& query, TQuery* owner)
{
    if (query.database) {
        detail::DatabaseInternals::of(*query.database).openQueries.erase(owner);
        detail::DatabaseInternals::of(*query.database).keepIdle(owner->sql(), query.statement);
    } else {
        sqlite3_finalize(query.statement);
    }
    query.statement = nullptr;
    query.database = nullptr;
    query.eof = true;
    query.onFirstRow = false;
}

int resultColumn(sqlite3_stmt* statement, const QString& fieldName)
{
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        if (QString::fromUtf8(sqlite3_column_name(statement, i)).compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

TQuery::TQuery(QString name, QString databaseName)
    : name_(std::move(name)), databaseName_(std::move(databaseName)), impl_(std::make_unique<Impl>())
{
}

// The fields may already be gone (they are often declared after their query), so the
// destructor leaves them alone.
TQuery::~TQuery() { release(*impl_, this); }

void TQuery::addField(TStringField& field)
{
    field.query_ = this;
    fields_.push_back(&field);
}

void TQuery::setSql(const QString& statement)
{
    close();
    sql_ = statement;
}

void TQuery::setParams(QStringList values) { params_ = std::move(values); }

// Opening an open query leaves it as it is, as the window's data sets expect.
void TQuery::open()
{
    if (isActive())
        return;
    Engine::reportBusy();
    try {
        TDatabase* database = TDatabase::find(databaseName_);
        if (!database)
            throw EDatabaseError(QStringLiteral("Database '%1' is not defined").arg(databaseName_));
        database->setConnected(true);
        impl_->statement = detail::DatabaseInternals::of(*database).prepare(sql_);
        impl_->database = database;
        detail::DatabaseInternals::of(*database).openQueries.insert(this);
        for (qsizetype i = 0; i < params_.size(); ++i) {
            const QByteArray value = params_[i].toUtf8();
            if (sqlite3_bind_text(impl_->statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT)
                != SQLITE_OK)
                throw EDatabaseError(
                    QStringLiteral("Parameter %1 cannot be bound: %2")
                        .arg(i + 1)
                        .arg(QString::fromUtf8(sqlite3_errmsg(detail::DatabaseInternals::of(*database).lite))));
        }
        step();
        impl_->onFirstRow = true;
        bindFields();
    } catch (const EDatabaseError& error) {
        fail(error.message());
    }
}

void TQuery::fail(const QString& reason)
{
    close();
    throw EDatabaseError(name_ + QStringLiteral(": ") + reason);
}

void TQuery::step()
{
    const int rc = sqlite3_step(impl_->statement);
    impl_->eof = rc != SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(detail::DatabaseInternals::of(*impl_->database).lite)));
}

// Binds by name, in list order; the first field that cannot be bound fails the open.
void TQuery::bindFields()
{
    for (TStringField* field : fields_) {
        const int column = resultColumn(impl_->statement, field->fieldName());
        if (column < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->fieldName()));
        // A computed column has no type of its own in the data source; its text is taken as it is.
        const shared::ColumnInfo* source =
            detail::DatabaseInternals::of(*impl_->database).origin(impl_->statement, column);
        const QString type = source ? source->typeName : QStringLiteral("String");
        if (type != QLatin1String("String"))
            throw EDatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: String actual: %2")
                                     .arg(field->fieldName(), type));
        const int width = source ? source->width : 0;
        field->size_ = (width > 0 && width < field->declaredSize_) ? width : field->declaredSize_;
        field->column_ = column;
        field->positionColumn_ = resultColumn(impl_->statement, shared::listPositionColumn(field->fieldName()));
    }
}

void TQuery::close()
{
    release(*impl_, this);
    for (TStringField* field : fields_)
        field->column_ = field->positionColumn_ = -1;
}

bool TQuery::isActive() const { return impl_->statement != nullptr; }

// A row that fails to come leaves the query open, at its end, and the error passes on.
void TQuery::first()
{
    if (!isActive())
        throw EDatabaseError(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    if (impl_->onFirstRow)
        return;
    sqlite3_reset(impl_->statement);
    try {
        step();
        impl_->onFirstRow = true;
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(name_ + QStringLiteral(": ") + error.message());
    }
}

void TQuery::next()
{
    if (!isActive())
        throw EDatabaseError(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    if (impl_->eof)
        return;
    impl_->onFirstRow = false;
    try {
        step();
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(name_ + QStringLiteral(": ") + error.message());
    }
}

bool TQuery::eof() const { return impl_->eof; }

void TQuery::readToEnd(const TStringField& field, QStringList& texts, std::vector<qint64>& places)
{
    if (!isActive())
        throw EDatabaseError(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    sqlite3_stmt* statement = impl_->statement;
    const bool bound = field.query_ == this;
    const int textColumn = bound ? field.column_ : -1;
    const int placeColumn = bound ? field.positionColumn_ : -1;
    try {
        while (!impl_->eof) {
            texts << (textColumn < 0 ? QString() : columnText(statement, textColumn));
            places.push_back(placeColumn < 0 ? -1 : columnPlace(statement, placeColumn));
            impl_->onFirstRow = false;
            step();
        }
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(name_ + QStringLiteral(": ") + error.message());
    }
}

} // namespace db

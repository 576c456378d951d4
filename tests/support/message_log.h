#pragma once
// The messages the program logs while a MessageLog lives, each with its category and type,
// taken in place of stderr. Only what a category lets through comes: by default its warnings.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace testsupport {

class MessageLog {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageLog()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&MessageLog::take);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // The texts of one category's messages of one type, in the order logged.
    QStringList texts(const char* category, QtMsgType type) const
    {
        const std::lock_guard lock(mutex_);
        QStringList texts;
        for (const Message& message : messages_)
            if (message.type == type && message.category == QLatin1String(category))
                texts << message.text;
        return texts;
    }

    // The number of messages of categories that begin with prefix, of one type.
    int count(const char* prefix, QtMsgType type) const
    {
        const std::lock_guard lock(mutex_);
        int count = 0;
        for (const Message& message : messages_)
            count += message.type == type && message.category.startsWith(QLatin1String(prefix)) ? 1 : 0;
        return count;
    }

private:
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        MessageLog* log = current();
        if (!log)
            return;
        const std::lock_guard lock(log->mutex_);
        log->messages_.push_back({type, QString::fromLatin1(context.category ? context.category : ""), text});
    }

    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace testsupport

#pragma once
// The least a district change can cost at a given size: the roads of the district read with
// bare SQLite, the same statement shape over the same rows and the same index as the engine's
// copy (text compared as Access compares it, no other function of the engine's; or, the floor
// of the series before, plain text), walked into a bare QComboBox's model
// that holds only the texts, a bare QLineEdit written with the address line, and the window
// repainted.
#include <QString>

#include <memory>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
class QComboBox;
class QLineEdit;
class QStringListModel;
class QWidget;

namespace bench {

class BareRoadList {
public:
    // How the copies' text compares: letter case and trailing blanks aside, as the engine's
    // copies and every lookup compare it, or byte for byte.
    enum class Text { AsAccessComparesIt, Plain };

    // Copies city, block and address as the engine's statement database holds them now.
    BareRoadList(sqlite3* engineDatabase, Text comparison);
    ~BareRoadList();
    BareRoadList(const BareRoadList&) = delete;
    BareRoadList& operator=(const BareRoadList&) = delete;

    // The district's roads into the road box, the line into the line box, then the repaint.
    void refill(const QString& city, const QString& district);
    int roads() const;

    // Where the refills' time went since the last call, in ns summed over them: the statement's
    // walk, the list and line filled, the repaint.
    struct Shares {
        qint64 walkNs = 0;
        qint64 fillNs = 0;
        qint64 paintNs = 0;
        int refills = 0;
    };
    Shares takeShares() { return std::exchange(shares_, {}); }

private:
    sqlite3* database_ = nullptr;
    sqlite3_stmt* roads_ = nullptr;
    std::unique_ptr<QWidget> window_;
    QComboBox* roadBox_ = nullptr;
    QStringListModel* roadNames_ = nullptr;
    QLineEdit* line_ = nullptr;
    Shares shares_;
};

} // namespace bench

#include "platform/odbcsetup/ini_text.h"

#include <strings.h>

#include <string_view>

namespace odbcsetup {
namespace {

enum class Kind { Blank, Comment, Header, Key };

struct Line {
    std::string_view body; // without its line end
    std::string_view end; // "\n", "\r\n", or nothing on a last line without one
    Kind kind = Kind::Blank;
    std::string name; // the section a header opens, or the key of a key line
};

// What an editor on Windows puts at the start of a UTF-8 file. It is no part of the first line:
// it is read as nothing and written back where it stood.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view byteOrderMarkOf(const std::string& text)
{
    return std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
}

std::string withoutByteOrderMark(const std::string& text) { return text.substr(byteOrderMarkOf(text).size()); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

Line classified(std::string_view body, std::string_view end)
{
    Line line{body, end, Kind::Blank, {}};
    std::string_view rest = body;
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    if (rest.empty()) {
        line.kind = Kind::Blank;
    } else if (rest.front() == '[') {
        line.kind = Kind::Header;
        line.name = trimmed(rest.substr(1, rest.find(']') - 1));
    } else if (rest.front() == '#' || rest.front() == ';') {
        line.kind = Kind::Comment;
    } else {
        line.kind = Kind::Key;
        line.name = trimmed(rest.substr(0, rest.find('=')));
    }
    return line;
}

std::vector<Line> linesOf(const std::string& text)
{
    const std::string_view all(text);
    std::vector<Line> lines;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t newline = all.find('\n', start);
        const std::size_t next = newline == std::string_view::npos ? all.size() : newline + 1;
        std::size_t bodyEnd = newline == std::string_view::npos ? all.size() : newline;
        if (newline != std::string_view::npos && bodyEnd > start && all[bodyEnd - 1] == '\r')
            --bodyEnd;
        lines.push_back(classified(all.substr(start, bodyEnd - start), all.substr(bodyEnd, next - bodyEnd)));
        start = next;
    }
    return lines;
}

bool opens(const Line& line, const std::string& section)
{
    return line.kind == Kind::Header && sameName(line.name, section);
}

// The line after the last line of the section that begins at header.
std::size_t sectionEnd(const std::vector<Line>& lines, std::size_t header)
{
    std::size_t end = header + 1;
    while (end < lines.size() && lines[end].kind != Kind::Header)
        ++end;
    return end;
}

// Collects the new text; a line that was the file's last and had no line end gets one as soon
// as another line follows it.
class Output {
public:
    explicit Output(std::size_t capacity) { text_.reserve(capacity + 256); }
    void line(std::string_view body, std::string_view end)
    {
        if (!text_.empty() && text_.back() != '\n')
            text_ += '\n';
        text_ += body;
        text_ += end;
    }
    void line(const Line& kept) { line(kept.body, kept.end); }
    // A line the edit writes; false when unixODBC could not read it whole.
    bool written(const std::string& body, std::string_view end = "\n")
    {
        line(body, end);
        return body.size() <= kLongestLine;
    }
    bool endsWithBlankLine() const { return text_.empty() || text_.ends_with("\n\n") || text_.ends_with("\n\r\n"); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Copies lines [from, to) but for the sections of that name. Comments at the end of such a
// section stay: they speak of what comes after it.
void copyWithout(Output& out, const std::vector<Line>& lines, std::size_t from, std::size_t to,
                 const std::string& section)
{
    for (std::size_t i = from; i < to;) {
        if (!opens(lines[i], section)) {
            out.line(lines[i++]);
            continue;
        }
        const std::size_t end = sectionEnd(lines, i);
        std::size_t trailing = end;
        while (trailing > i + 1
               && (lines[trailing - 1].kind == Kind::Blank || lines[trailing - 1].kind == Kind::Comment))
            --trailing;
        while (trailing < end && lines[trailing].kind != Kind::Comment)
            ++trailing;
        for (std::size_t kept = trailing; kept < end; ++kept)
            out.line(lines[kept]);
        i = end;
    }
}

// A line without the blanks before it: unixODBC skips an indented line, key or header alike,
// so every line the edit writes begins at its first column.
std::string_view unindented(std::string_view body)
{
    while (!body.empty() && isBlank(body.front()))
        body.remove_prefix(1);
    return body;
}

// The key line with a new value: everything from the key up to the blanks after '=' stays.
std::string withValue(const Line& line, const std::string& value)
{
    const std::string_view body = unindented(line.body);
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        return std::string(body) + '=' + value;
    std::size_t valueStart = equals + 1;
    while (valueStart < body.size() && (body[valueStart] == ' ' || body[valueStart] == '\t'))
        ++valueStart;
    return std::string(body.substr(0, valueStart)) + value;
}

std::string keyLine(const Value& value) { return value.key + '=' + value.value; }

std::optional<std::string> appended(const std::string& text, const std::vector<Line>& lines, const std::string& section,
                                    const std::vector<Value>& values)
{
    Output out(text.size());
    for (const Line& line : lines)
        out.line(line);
    if (!out.endsWithBlankLine())
        out.line("", "\n");
    bool fits = out.written('[' + section + ']');
    for (const Value& value : values)
        fits = out.written(keyLine(value)) && fits;
    return fits ? std::optional(out.take()) : std::nullopt;
}

std::optional<std::string> withSectionInText(const std::string& text, const std::string& section,
                                             const std::vector<Value>& values);
std::string withoutSectionInText(const std::string& text, const std::string& section, std::size_t lineEnds);

} // namespace

bool fitsInALine(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool hasSection(const std::string& text, const std::string& section)
{
    const std::string body = withoutByteOrderMark(text); // the lines point into it
    for (const Line& line : linesOf(body))
        if (opens(line, section))
            return true;
    return false;
}

std::optional<std::string> withSection(const std::string& text, const std::string& section,
                                       const std::vector<Value>& values)
{
    const std::string_view mark = byteOrderMarkOf(text);
    std::optional<std::string> edited = withSectionInText(withoutByteOrderMark(text), section, values);
    if (edited)
        edited->insert(0, mark);
    return edited;
}

namespace {

std::optional<std::string> withSectionInText(const std::string& text, const std::string& section,
                                             const std::vector<Value>& values)
{
    const std::vector<Line> lines = linesOf(text);
    std::size_t header = 0;
    while (header < lines.size() && !opens(lines[header], section))
        ++header;
    if (header == lines.size())
        return appended(text, lines, section, values);

    const std::size_t end = sectionEnd(lines, header);
    // The first line of each key, where the section has it; the last key line of the section.
    std::vector<std::size_t> lineOf(values.size(), 0);
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind != Kind::Key)
            continue;
        lastKey = i;
        for (std::size_t v = 0; v < values.size(); ++v)
            if (lineOf[v] == 0 && sameName(lines[i].name, values[v].key))
                lineOf[v] = i;
    }

    Output out(text.size());
    bool fits = true;
    const auto addMissingKeys = [&] {
        for (std::size_t v = 0; v < values.size(); ++v)
            if (lineOf[v] == 0)
                fits = out.written(keyLine(values[v])) && fits;
    };
    for (std::size_t i = 0; i < header; ++i)
        out.line(lines[i]);
    out.line(unindented(lines[header].body), lines[header].end);
    if (lastKey == header)
        addMissingKeys();
    for (std::size_t i = header + 1; i < end; ++i) {
        std::size_t v = 0;
        while (v < values.size() && lineOf[v] != i)
            ++v;
        if (v == values.size())
            out.line(lines[i]);
        else
            fits = out.written(withValue(lines[i], values[v].value), lines[i].end) && fits;
        if (i == lastKey)
            addMissingKeys();
    }
    // A later section of the same name is someone's too (unixODBC reads the first one only):
    // it stays as it is, with every line after this section.
    for (std::size_t i = end; i < lines.size(); ++i)
        out.line(lines[i]);
    return fits ? std::optional(out.take()) : std::nullopt;
}

std::string withoutSectionInText(const std::string& text, const std::string& section, std::size_t lineEnds)
{
    const std::vector<Line> lines = linesOf(text);
    std::size_t header = 0;
    while (header < lines.size() && !opens(lines[header], section))
        ++header;
    if (header == lines.size())
        return text;
    const std::size_t end = sectionEnd(lines, header);
    std::size_t last = header;
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == Kind::Key)
            last = i;
    // Blank and comment lines after the last entry belong to what follows, but for blank
    // lines that end the text.
    std::size_t keptEnd = end;
    if (end == lines.size())
        while (keptEnd - 1 > last && lines[keptEnd - 1].kind == Kind::Blank)
            --keptEnd;
    const auto joined = [&](std::size_t from, std::size_t to) {
        std::string part;
        for (std::size_t i = from; i < to; ++i)
            part.append(lines[i].body).append(lines[i].end);
        return part;
    };
    std::string before = joined(0, header);
    const std::string after = joined(last + 1, keptEnd) + joined(end, lines.size());
    if (lineEnds > 0 && before.size() >= lineEnds
        && before.compare(before.size() - lineEnds, lineEnds, std::string(lineEnds, '\n')) == 0) {
        before.resize(before.size() - lineEnds);
        // A line that text still follows keeps its line end.
        if (!after.empty() && !before.empty() && before.back() != '\n')
            before += '\n';
    }
    return before + after;
}

} // namespace

std::string withoutSection(const std::string& text, const std::string& section)
{
    const std::string body = withoutByteOrderMark(text); // the lines point into it
    const std::vector<Line> lines = linesOf(body);
    Output out(text.size());
    copyWithout(out, lines, 0, lines.size(), section);
    return std::string(byteOrderMarkOf(text)) + out.take();
}

std::string withoutSection(const std::string& text, const std::string& section, std::size_t lineEnds)
{
    return std::string(byteOrderMarkOf(text)) + withoutSectionInText(withoutByteOrderMark(text), section, lineEnds);
}

std::optional<std::string> valueOf(const std::string& text, const std::string& section, const std::string& key)
{
    const std::string body = withoutByteOrderMark(text); // the lines point into it
    const std::vector<Line> lines = linesOf(body);
    for (std::size_t header = 0; header < lines.size(); ++header) {
        if (!opens(lines[header], section))
            continue;
        for (std::size_t i = header + 1; i < sectionEnd(lines, header); ++i) {
            if (lines[i].kind != Kind::Key || !sameName(lines[i].name, key))
                continue;
            const std::size_t equals = lines[i].body.find('=');
            return equals == std::string_view::npos ? std::string() : trimmed(lines[i].body.substr(equals + 1));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string withoutKey(const std::string& text, const std::string& section, const std::string& key)
{
    const std::vector<Line> lines = linesOf(text);
    std::size_t header = 0;
    while (header < lines.size() && !opens(lines[header], section))
        ++header;
    const std::size_t end = header < lines.size() ? sectionEnd(lines, header) : header;
    Output out(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i <= header || i >= end || lines[i].kind != Kind::Key || !sameName(lines[i].name, key))
            out.line(lines[i]);
    return out.take();
}

} // namespace odbcsetup

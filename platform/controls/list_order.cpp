#include "platform/controls/list_order.h"

#include <unicode/ucol.h>
#include <unicode/uscript.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vcl {

namespace {

// ICU's zh_TW collation sorts Han by stroke count, but puts Han before every other script;
// the lists want Latin letters first, as the Traditional Chinese Windows comparison has them.
UCollator* openListCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("zh_TW", &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setStrength(collator, UCOL_SECONDARY); // letter case is a tertiary difference
    const int32_t scripts[] = {USCRIPT_LATIN, USCRIPT_HAN};
    ucol_setReorderCodes(collator, scripts, 2, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("The list collation is not available: ") + u_errorName(status));
    return collator;
}

} // namespace

int compareListEntries(const QString& a, const QString& b)
{
    static const std::unique_ptr<UCollator, decltype(&ucol_close)> collator(openListCollator(), &ucol_close);
    return ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()));
}

} // namespace vcl

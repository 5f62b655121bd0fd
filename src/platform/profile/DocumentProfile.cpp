/*
 * Answers profile reads and writes from parsed IniDocuments, leaving Load and Store of a named
 * file to the subclass. Each call refuses a name that is not bare. Reads give the default when the
 * document, section or key is missing, and a write stores only when Set reports a change.
 */
#include "platform/profile/DocumentProfile.h"

#include <optional>

namespace sonnavet {

bool DocumentProfile::IsBareFileName(const std::string& fileName)
{
    // 'a.ini' passes; 'x/a.ini', '..', 'a..ini', '.' and the empty name are refused.
    return !fileName.empty() && fileName.find('/') == std::string::npos && fileName.find("..") == std::string::npos &&
           fileName.find('\0') == std::string::npos && fileName != ".";
}

int DocumentProfile::GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                                          const std::string& fileName)
{
    if (!IsBareFileName(fileName)) return defaultValue;
    const IniDocument* document = Load(fileName);
    if (document == nullptr) return defaultValue;
    const std::optional<std::string> value = document->Get(section, key);
    if (!value) return defaultValue;
    const std::string_view text = UnquotedValue(*value);
    // A value that is empty after unquoting gives the default; '12abc' gives 12.
    return text.empty() ? defaultValue : ParseProfileInt(text);
}

std::string DocumentProfile::GetPrivateProfileString(const std::string& section, const std::string& key,
                                                     const std::string& defaultText, std::size_t bufferSize,
                                                     const std::string& fileName)
{
    if (!IsBareFileName(fileName)) return CutToBufferSize(defaultText, bufferSize);
    const IniDocument* document = Load(fileName);
    if (document == nullptr) return CutToBufferSize(defaultText, bufferSize);
    const std::optional<std::string> value = document->Get(section, key);
    // Unlike the integer read, a key that is present but empty returns empty text, not the
    // default.
    return CutToBufferSize(value ? UnquotedValue(*value) : std::string_view(defaultText), bufferSize);
}

bool DocumentProfile::WritePrivateProfileString(const std::string& section, const std::string& key,
                                                const std::string& value, const std::string& fileName)
{
    if (!IsBareFileName(fileName) || !IniDocument::IsWritable(section, key, value)) return false;
    IniDocument* document = Load(fileName);
    if (document == nullptr) return false;  // never replace a file that could not be read
    switch (document->Set(section, key, value)) {
    case IniDocument::SetResult::Refused:
        return false;
    case IniDocument::SetResult::Unchanged:
        // Nothing to write, so the file on disk is left untouched.
        return true;
    case IniDocument::SetResult::Changed:
        break;
    }
    return Store(fileName, *document);
}

}  // namespace sonnavet

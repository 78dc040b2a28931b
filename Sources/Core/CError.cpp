/*
 * Builds error records as lists of text lines. Code that passes a failure up calls add again on
 * the same record, so the message and the locations pile up in the order of the return path.
 * print, printToStdout and getText only read a record, while takeText also frees it through
 * destroy.
 */
#include "Core/CError.h"

#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CSystem.h"

namespace qor {

CError* CError::add(CError* error, const char* sourcePath, std::int32_t line, const CString& context,
                    const CString& message, const CString& arg1, const CString& arg2, const CString& arg3,
                    const CString& arg4, const CString& arg5) {
    if (!error) error = new CError();

    if (!message.isEmpty()) {
        const CString* const args[5] = {&arg1, &arg2, &arg3, &arg4, &arg5};
        // "@qorstr_Class_method_Word English text": the identifier is for
        // translation tables, the record keeps the English text only.
        const std::int32_t blank = message[0] == '@' ? message.find(" ") : -1;
        // In "@id Some text" the blank is at index 3, so the kept text starts at index 4. An '@'
        // message without a blank is formatted whole.
        CString* text = error->mLines.appendNew();
        if (blank >= 0)
            *text = CSystem::formatMessage(CString(message, blank + 1, -1), args, 5);
        else
            *text = CSystem::formatMessage(message, args, 5);
    } else if (error->mLines.count() == 0) {
        error->mLines.appendNew();
    }

    CString* location = error->mLines.appendCString(sourcePath ? sourcePath : "");
    *location += "( ";
    *location += CString::fromInt(line);
    if (context.isEmpty()) {
        *location += " )";
    } else {
        *location += " ) // ";
        *location += context;
    }
    return error;
}

std::int32_t CError::lineCount() const {
    return mLines.count();
}

const CString& CError::line(std::int32_t index) const {
    // index must lie in 0 to lineCount() - 1, as the entry is dereferenced without a check.
    return *mLines[index];
}

void CError::print(const CError* error) {
    if (!error) return;
    char text[kMaxPrintedLine + 1];
    for (std::int32_t i = 0; i < error->mLines.count(); ++i) {
        const CString* line = error->mLines[i];
        if (!line) continue;
        std::int32_t n = line->length();
        if (n > kMaxPrintedLine) n = kMaxPrintedLine;
        if (line->isWide()) {
            const std::int32_t* chars = line->data32();
            for (std::int32_t k = 0; k < n; ++k) text[k] = static_cast<char>(chars[k] & 0xFF);
        } else {
            std::memcpy(text, line->data8(), static_cast<std::size_t>(n));
        }
        text[n] = 0;
        CConsole::print(text, true);
    }
}

void CError::printToStdout(const CError* error) {
    std::fputs("\n", stdout);
    if (error) {
        for (std::int32_t i = 0; i < error->mLines.count(); ++i) {
            const CString* line = error->mLines[i];
            if (line) {
                CByteBuffer utf8;
                line->toUTF8(utf8);
                // The buffer counts the terminating 0.
                if (utf8.size() > 1) std::fwrite(utf8.data(), 1, static_cast<std::size_t>(utf8.size() - 1), stdout);
            }
            std::fputs("\n", stdout);
        }
    }
    std::fflush(stdout);
}

CString CError::getText(const CError* error) {
    CString text;
    if (!error) return text;
    for (std::int32_t i = 0; i < error->mLines.count(); ++i) {
        // A null entry still yields its line feed here, whereas print leaves it out altogether.
        if (const CString* line = error->mLines[i]) text += *line;
        text += "\n";
    }
    return text;
}

bool CError::takeText(CError* error, CString& out, bool allLines) {
    out = "";
    if (!error) return false;
    // A record without lines gives n = 0 in both modes: out stays empty, yet the result is true.
    const std::int32_t n = allLines ? error->mLines.count() : (error->mLines.count() > 0 ? 1 : 0);
    for (std::int32_t i = 0; i < n; ++i) {
        if (const CString* line = error->mLines[i]) out += *line;
        out += "\n";
    }
    destroy(error);
    return true;
}

void CError::destroy(CError* error) {
    // The destructor is private, so code outside the class has to free records through this
    // function; delete does nothing on null.
    delete error;
}

}  // namespace qor

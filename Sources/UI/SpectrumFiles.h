#pragma once
// Spectra exchanged with files: spectrum files (one zlib block "aspc" that
// holds a stored spectrum) and tables of levels in CSV files. The readers
// hand over the written form of a `qor::CSpectrumData`, checked, for a raw
// parameter item; the writer takes a spectrum record. UI thread (the file
// dialogs' caller); nothing is kept between calls.
#include <cstdint>

namespace qor {

class CAudioVizDataSpectrum;
class CByteBuffer;
class CError;
class CObject;
class CString;
class CUIParam;

// Tag of a spectrum file's one compressed block.
inline constexpr std::uint32_t kSpectrumFileTag = 0x63707361;  // "aspc"
// Fewest levels a CSV table must give.
inline constexpr std::int32_t kSpectrumCSVMinValues = 16;

// `context` names the error lines and may be null. The `...Bytes` forms give
// the written data set; the others store it as item 0 of `element` of the
// raw-data parameter `param` (nothing is stored on an error).
[[nodiscard]] CError* readSpectrumCSVBytes(CObject* context, const CString& path, CByteBuffer& bytes);
[[nodiscard]] CError* readFromCSVFile(CObject* context, const CString& path, CUIParam* param,
                                      std::int32_t element);

// The block's content must read as a data set before anything is stored.
[[nodiscard]] CError* readSpectrumFileBytes(CObject* context, const CString& path, CByteBuffer& bytes);
[[nodiscard]] CError* readSpectrumFile(CObject* context, const CString& path, CUIParam* param,
                                       std::int32_t element);

// `spectrum`: linear magnitudes; null, or one without bins or analysis
// size, is the NoSpectrumData error. The file is created or replaced.
[[nodiscard]] CError* writeSpectrumFile(CObject* context, const CAudioVizDataSpectrum* spectrum,
                                        const CString& firstName, const CString& secondName, const CString& path);

}  // namespace qor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Recognition/TesseractReader.h"

#include <memory>
#include <string>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QLoggingCategory>
#include <QRect>
#include <QStringList>

namespace mopsel::TesseractReader {

namespace {

// The module links nothing of the program; its messages go out under the clipboard's category.
Q_LOGGING_CATEGORY(lcClipboard, "mopsel.clipboard")

// Traditional Chinese first, then Simplified, then English, as the recognition languages are
// ranked. The language data comes from Tesseract's own folder, or TESSDATA_PREFIX.
constexpr const char *kLanguages = "chi_tra+chi_sim+eng";
// With English in the set, Tesseract sometimes reads a whole line of Chinese as Latin junk with
// low confidence; such lines are read again by the Chinese models alone.
constexpr const char *kChineseLanguages = "chi_tra+chi_sim";
constexpr float kRecheckBelowConfidence = 70;
// Lines read with less confidence than this are noise (photos, textures), not text.
constexpr float kMinLineConfidence = 50;

// Screenshots, the usual input, are at screen density; Tesseract wants a density to size its
// expectations of glyphs and otherwise guesses, with a warning.
constexpr int kSourceDpi = 96;

bool initialise(tesseract::TessBaseAPI &api, const char *languages)
{
    // Tesseract writes its diagnostics to stderr unless told otherwise; they would carry
    // nothing but noise into the program's output.
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) == 0)
        return true;
    qCWarning(lcClipboard) << "text recognition unavailable: the language data" << languages
                           << "could not be loaded";
    return false;
}

// One engine per thread: Tesseract's API objects must not be shared, and loading the language
// models costs a few hundred milliseconds, so a worker keeps its engine. The Chinese-only
// reader is loaded the first time a line needs it.
class Engine
{
public:
    Engine()
        : m_ready(initialise(m_mixed, kLanguages))
    {
        // Tesseract asks OpenMP for fixed teams of threads inside a recognition. Their threads
        // spin-wait on each other: on a busy machine a recognition of a second turned into
        // minutes, and even on a quiet one a single thread per recognition was faster (as
        // OMP_THREAD_LIMIT=1 shows). This worker's parallel regions therefore run on itself.
        omp_set_max_active_levels(0);
    }
    ~Engine()
    {
        m_mixed.End();
        m_chinese.End();
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    bool isReady() const { return m_ready; }
    tesseract::TessBaseAPI &mixed() { return m_mixed; }

    tesseract::TessBaseAPI *chinese()
    {
        if (!m_chineseTried) {
            m_chineseTried = true;
            m_chineseReady = initialise(m_chinese, kChineseLanguages);
            m_chinese.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        }
        return m_chineseReady ? &m_chinese : nullptr;
    }

private:
    tesseract::TessBaseAPI m_mixed;
    tesseract::TessBaseAPI m_chinese;
    bool m_ready = false;
    bool m_chineseTried = false;
    bool m_chineseReady = false;
};

struct Line
{
    QString text;
    float confidence;
};

Line lineText(tesseract::ResultIterator &it)
{
    const std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_TEXTLINE));
    return { text ? QString::fromUtf8(text.get()).simplified() : QString(),
             it.Confidence(tesseract::RIL_TEXTLINE) };
}

// Reads one line again with the Chinese models, in its box widened by half its height on
// every side (a tight box cuts glyph edges and the reader then fails).
std::optional<Line> rereadAsChinese(Engine &engine, const QImage &gray,
                                    tesseract::ResultIterator &it)
{
    tesseract::TessBaseAPI *reader = engine.chinese();
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!reader || !it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        return std::nullopt;
    const int pad = (bottom - top) / 2;
    const QRect box = QRect(QPoint(left - pad, top - pad), QPoint(right + pad, bottom + pad))
                          .intersected(gray.rect());
    if (box.isEmpty())
        return std::nullopt;
    reader->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    reader->SetSourceResolution(kSourceDpi);
    reader->SetRectangle(box.x(), box.y(), box.width(), box.height());
    const std::unique_ptr<char[]> text(reader->GetUTF8Text());
    const float confidence = float(reader->MeanTextConf());
    reader->Clear();
    if (!text)
        return std::nullopt;
    return Line { QString::fromUtf8(text.get()).simplified(), confidence };
}

Engine &threadEngine()
{
    thread_local Engine engine;
    return engine;
}

} // namespace

std::optional<QString> recognize(const QImage &gray)
{
    Q_ASSERT(gray.format() == QImage::Format_Grayscale8);
    Engine &engine = threadEngine();
    if (!engine.isReady())
        return std::nullopt;

    tesseract::TessBaseAPI &api = engine.mixed();
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(kSourceDpi);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::nullopt;
    }

    // One string per text line, in reading order, like the observations of a line-based
    // recogniser; the lines are then joined by single spaces.
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            Line line = lineText(*it);
            if (line.confidence < kRecheckBelowConfidence) {
                const auto again = rereadAsChinese(engine, gray, *it);
                if (again && again->confidence > line.confidence)
                    line = *again;
            }
            if (!line.text.isEmpty() && line.confidence >= kMinLineConfidence)
                lines.append(line.text);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();

    QString joined = lines.join(QLatin1Char(' '));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

} // namespace mopsel::TesseractReader

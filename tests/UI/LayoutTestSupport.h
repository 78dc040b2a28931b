#pragma once
// Helpers of the layout tests: a console that keeps the log lines, and a
// builder of value programs.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/CConsole.h"
#include "UI/CLayoutContext.h"

namespace qor::test {

class CLogCapture : public CConsole {
public:
    CLogCapture() { CConsole::install(this); }
    ~CLogCapture() override { CConsole::install(nullptr); }
    void clear() override { lines.clear(); }
    void write(const char* text) override { lines.emplace_back(text); }
    std::int32_t countContaining(const std::string& part) const {
        std::int32_t n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

inline void setWords(CLayoutContext& ctx, std::int32_t index, std::initializer_list<std::int32_t> words) {
    ctx.setProgram(index, words.begin(), static_cast<std::int32_t>(words.size()));
}

}  // namespace qor::test

#include <algorithm>
#include <functional>
#include <memory>

#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace qor::test {

// A view stand-in: records what the layout pass reports.
class CRecordingHandler : public CViewAreaUpdateHandler {
public:
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override {
        ++updates;
        lastTotal = total;
        lastClip = clip;
        if (onUpdate) onUpdate(this);
        return failUpdate ? CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_update_Fail Update failed") : nullptr;
    }
    CError* handlePostLayout() override {
        ++postLayouts;
        if (onPostLayout) onPostLayout(this);
        return nullptr;
    }
    std::int32_t updates = 0;
    std::int32_t postLayouts = 0;
    CViewRect lastTotal;
    CViewRect lastClip;
    bool failUpdate = false;
    std::function<void(CRecordingHandler*)> onUpdate;
    std::function<void(CRecordingHandler*)> onPostLayout;
};

// A tree of areas with their handlers; children are destroyed before parents.
class CAreaTree {
public:
    CAreaTree(double width, double height, double windowScale = 1.0, double pixelScale = 1.0) {
        handlers.push_back(std::make_unique<CRecordingHandler>());
        root = new CViewArea(handlers.back().get(), nullptr, false);
        root->setWindowScale(windowScale, pixelScale);
        root->setFixedWidth(width * windowScale);
        root->setFixedHeight(height * windowScale);
        areas.push_back(root);
    }
    ~CAreaTree() {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it) delete *it;
    }
    CAreaTree(const CAreaTree&) = delete;
    CAreaTree& operator=(const CAreaTree&) = delete;

    CViewArea* add(CViewArea* parent, std::int32_t placement, bool scrollable = false) {
        handlers.push_back(std::make_unique<CRecordingHandler>());
        auto* a = new CViewArea(handlers.back().get(), parent, scrollable);
        a->setPlacement(placement);
        areas.push_back(a);
        return a;
    }
    // Destroys one area ahead of the tree (children first, as a view would).
    void destroy(CViewArea* a) {
        while (a->childCount() > 0) destroy(a->child(a->childCount() - 1));
        areas.erase(std::find(areas.begin(), areas.end(), a));
        delete a;
    }
    CRecordingHandler* handlerOf(const CViewArea* a) { return static_cast<CRecordingHandler*>(a->updateHandler); }
    double scale() const { return root->windowScaleValue(); }
    void layout() {
        CError* e = root->updateLayout();
        EXPECT_EQ(e, nullptr) << CError::getText(e).c_str();
        CError::destroy(e);
    }

    CViewArea* root = nullptr;
    std::vector<CViewArea*> areas;
    std::vector<std::unique_ptr<CRecordingHandler>> handlers;
};

inline double rnd(double x) { return layout::roundHalfAway(x); }

}  // namespace qor::test

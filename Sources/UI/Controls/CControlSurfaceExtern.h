#pragma once
// The curve editor as the objects outside it see it: the response graph
// asks it for band colours and highlights and lets it refresh from the
// curves, value controls ask which elements a scale gesture may move. A view
// of the tree (the editor over the graph); UI thread only.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "UI/CView.h"

namespace qor {

class CUIParam;

class CControlSurfaceExtern : public CView {
public:
    ~CControlSurfaceExtern() override;

    // True when nothing is selected, or when (param, element) is a selected
    // point of a layer that edits `param`.
    virtual bool isElementSelected(CUIParam* param, std::int32_t element) = 0;
    virtual bool isColorizedBandsEnabled() = 0;
    // The point's x in the current layer, 0..1; 0 for an index outside it.
    virtual double getPointPositionX(std::int32_t point) = 0;
    // Rebuilds the highlighted bands (plus `band` when 0 or more); on a
    // change `previous` takes the old `current`. True when they changed.
    virtual bool updateActiveBandList(std::int32_t band, CPoolList<std::int32_t>& current,
                                      CPoolList<std::int32_t>& previous) = 0;
    [[nodiscard]] virtual CError* refreshFromGraph() = 0;
};

}  // namespace qor

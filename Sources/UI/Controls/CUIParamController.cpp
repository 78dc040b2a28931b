#include "UI/Controls/CUIParamController.h"

#include "Core/CError.h"

namespace qor {

CUIParamController::CUIParamController() = default;

CUIParamController::~CUIParamController() {
    mMasterController.unbind();
    mGlobalSettings.unbind();
    mInterfaceClient.unbind();
}

CObject* CUIParamController::create() { return new CUIParamController; }

void CUIParamController::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "update-fps", CUIParamController, attrUpdateFps);
    QOR_EVENT_HANDLER_ARGS(table, "advance-scale", CUIParamController, onAdvanceScale);
    QOR_EVENT_HANDLER_ARGS(table, "advance-shift", CUIParamController, onAdvanceShift);
    QOR_EVENT_HANDLER(table, "finish-scale", CUIParamController, onFinishScale);
    QOR_EVENT_HANDLER(table, "finish-shift", CUIParamController, onFinishShift);
    QOR_EVENT_HANDLER_ARGS(table, "scale", CUIParamController, onScale);
    QOR_EVENT_HANDLER_ARGS(table, "start-scale", CUIParamController, onStartScale);
    QOR_EVENT_HANDLER_ARGS(table, "start-shift", CUIParamController, onStartShift);
    QOR_EVENT_HANDLER(table, "update-timer", CUIParamController, onUpdateTimer);
}

CUIParamController* CUIParamController::findMasterController() {
    return dynamic_cast<CUIParamController*>(mMasterController.find());
}

CError* CUIParamController::attrUpdateFps(CAttrValue& /*value*/) { return nullptr; }
CError* CUIParamController::onAdvanceScale(CAttrMap& /*args*/) { return nullptr; }
CError* CUIParamController::onAdvanceShift(CAttrMap& /*args*/) { return nullptr; }
CError* CUIParamController::onFinishScale() { return nullptr; }
CError* CUIParamController::onFinishShift() { return nullptr; }
CError* CUIParamController::onScale(CAttrMap& /*args*/) { return nullptr; }
CError* CUIParamController::onStartScale(CAttrMap& /*args*/) { return nullptr; }
CError* CUIParamController::onStartShift(CAttrMap& /*args*/) { return nullptr; }
CError* CUIParamController::onUpdateTimer() { return nullptr; }

}  // namespace qor

#pragma once
// A view's page printed by the engine, with the desktop's print dialog or into a PDF file. Private to
// src/platform/web.

#include <webkit/webkit.h>

#include <memory>

#include "platform/web/WebView.h"

namespace quiven {

// `completion` is told how it ended unless `alive` has expired by then (the view went).
void printPage(WebKitWebView* view, const PrintJob& job, WebView::PrintCompletion completion,
               std::weak_ptr<int> alive);

}  // namespace quiven

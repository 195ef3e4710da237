#pragma once
// A view's page printed by the engine, with the desktop's print dialog or into a PDF file. Private to
// src/platform/web.

#include <webkit/webkit.h>

#include <memory>

#include "platform/web/WebView.h"

namespace quiven {

// `completion` is told how it ended unless `alive` has expired by then (the view went). While a print dialog is up,
// another job for the dialog is not printed (it completes as cancelled).
void printPage(WebKitWebView* view, const PrintJob& job, WebView::PrintCompletion completion,
               std::weak_ptr<int> alive);

// A page's own print request (its print()): TRUE, refused, while a print dialog is up; else FALSE, and the engine
// goes on with its own dialog, counted as up until the operation goes.
gboolean refusePagePrint(WebKitWebView* view, WebKitPrintOperation* operation);

// The view left sight or goes: the print dialog up for its page, the page's or the browser's, closes unanswered.
void putAwayPrintDialog(WebKitWebView* view);

}  // namespace quiven

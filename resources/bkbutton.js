// Where links open. Each mode: 1 as the page asks, 2 in a new tab, 3 in the current tab; one mode for links to
// the page's own domain and one for links to other domains. A new tab is asked for with a "NEWPAGE:" navigation.
var QuivenWeb_OtherDomainMode = 1;
var QuivenWeb_SameDomainMode = 1;
function QuivenWeb_SetAskForTabWindow(otherDomain, sameDomain) {
  QuivenWeb_OtherDomainMode = otherDomain;
  QuivenWeb_SameDomainMode = sameDomain;
}
function QuivenWeb_ModeFor(url) {
  var a = document.createElement('a');
  a.href = url;
  return a.hostname === window.location.hostname ? QuivenWeb_SameDomainMode : QuivenWeb_OtherDomainMode;
}
function QuivenWeb_OpenIn(url, mode, pageWantsNewWindow) {
  if (mode === 2 || (mode === 1 && pageWantsNewWindow)) window.location = 'NEWPAGE:' + url;
  else window.location = url;
}
function QuivenWeb_ModifyLinksWithTarget() {
  if (document.__quivenLinksModified) return;
  document.__quivenLinksModified = true;
  document.addEventListener('click', function (event) {
    var e = event.target;
    while (e && !(e.tagName && e.tagName.toLowerCase() === 'a' && e.href)) e = e.parentNode;
    if (!e || e.href.indexOf('javascript:') === 0) return;
    var target = e.getAttribute('target');
    var wantsNew = !!target && target !== '_self' && target !== '_parent' && target !== '_top';
    var mode = QuivenWeb_ModeFor(e.href);
    if (mode === 1 && !wantsNew) return;
    event.preventDefault();
    QuivenWeb_OpenIn(e.href, mode, wantsNew);
  }, true);
}
function QuivenWeb_ModifyOpenWindowHandlers() {
  if (document.__injectionCode == 568795277) return;
  window.open = function (url, name, param) {
    if (!url) return null;
    var a = document.createElement('a');
    a.href = url;
    var mode = QuivenWeb_ModeFor(a.href);
    if (name === '_parent') { window.parent.location = a.href; return null; }
    if (name === '_top') { window.top.location = a.href; return null; }
    QuivenWeb_OpenIn(a.href, mode, name !== '_self');
    return null;
  };
}

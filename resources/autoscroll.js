// Starts scrolling the page slowly downwards; running it again stops it.
(function () {
  if (window.__quivenAutoScroll) {
    clearInterval(window.__quivenAutoScroll);
    window.__quivenAutoScroll = null;
    return;
  }
  window.__quivenAutoScroll = setInterval(function () {
    var before = window.pageYOffset;
    window.scrollBy(0, 1);
    if (window.pageYOffset === before) {
      clearInterval(window.__quivenAutoScroll);
      window.__quivenAutoScroll = null;
    }
  }, 40);
})();

// Added at document start to a page by the helper's test build (TANDEMO_TEST_MAIN_PRELUDE and
// TANDEMO_TEST_APP_PAGE_PRELUDE): sends, whenever it changes, the box, the text, the value of a
// field and the aria-disabled state of every element with an id, whether the page has the focus,
// and the view's size, to the collector on REPORT_PORT. A driver then
// clicks the buttons with the real pointer and judges what the page shows.
(() => {
  const send = (o) => fetch("http://127.0.0.1:REPORT_PORT/report",
      {method: "POST", mode: "no-cors", body: JSON.stringify(o)});
  const page = location.pathname.slice(1);
  let last = "";
  const look = () => {
    const out = {tag: "page", page, boxes: {}, texts: {}, values: {}, disabled: {},
                 focused: document.hasFocus(),
                 view: {width: innerWidth, height: innerHeight}};
    for (const element of document.querySelectorAll("[id]")) {
      const r = element.getBoundingClientRect();
      out.boxes[element.id] = {x: r.left + r.width / 2, y: r.top + r.height / 2, top: r.top,
                               bottom: r.bottom, left: r.left, right: r.right};
      out.texts[element.id] = element.textContent;
      if (element.hasAttribute("aria-disabled"))
        out.disabled[element.id] = element.getAttribute("aria-disabled") === "true";
      if ("value" in element && typeof element.value === "string") out.values[element.id] = element.value;
    }
    const text = JSON.stringify(out);
    if (text !== last) {
      last = text;
      send(out);
    }
  };
  // A page's timers may be slowed or held while its window is hidden or not yet shown, so every
  // change the driver waits for sends a report at once as well; the timer catches the rest
  // (boxes that move with the window's size).
  window.addEventListener("load", () => {
    look();
    new MutationObserver(look).observe(document.documentElement,
        {subtree: true, childList: true, characterData: true, attributes: true});
    for (const kind of ["focus", "blur", "input", "resize", "visibilitychange"])
      window.addEventListener(kind, look, true);
    setInterval(look, 100);
  });
})();

// Theme preference: "light", "dark" or "system" in local storage.
(function () {
  var KEY = "jovix.theme";
  var media = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  function stored() {
    try { var v = localStorage.getItem(KEY); return v === "light" || v === "dark" ? v : "system"; } catch (e) { return "system"; }
  }
  function apply() {
    var pref = stored();
    var dark = pref === "dark" || (pref === "system" && media && media.matches);
    document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
    var buttons = document.querySelectorAll("[data-theme-choice]");
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].setAttribute("aria-pressed", String(buttons[i].getAttribute("data-theme-choice") === pref));
    }
  }
  apply();
  if (media && media.addEventListener) media.addEventListener("change", apply);
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-theme-choice]");
    if (!b) return;
    try { localStorage.setItem(KEY, b.getAttribute("data-theme-choice")); } catch (e) {}
    apply();
  });
  document.addEventListener("DOMContentLoaded", apply);
})();

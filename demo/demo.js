// The development page: shows what the desktop shell answers through the bridge.
import {
  isHost, getName, getVersion, getIdentifier, getBundleType, innerSize, isMaximized, isFocused,
  scaleFactor, theme, availableMonitors, Menu, MenuItem, CheckMenuItem, PredefinedMenuItem,
} from "./client/index.js";

const show = (id, value) => { document.getElementById(id).textContent = value; };

async function fill(id, call, format = (v) => String(v)) {
  try {
    show(id, format(await call()));
  } catch (error) {
    const el = document.getElementById(id);
    el.textContent = String(error);
    el.className = "error";
  }
}

const sizeText = (s) => `${s.width} \u00d7 ${s.height} physical pixels`;
const monitorText = (list) => list.map((m) =>
  `${m.name}: ${m.size.width}\u00d7${m.size.height} at (${m.position.x}, ${m.position.y}), ` +
  `work area ${m.workArea.size.width}\u00d7${m.workArea.size.height}, scale ${m.scaleFactor}`).join("\n");

function refreshWindow() {
  return Promise.all([
    fill("size", innerSize, sizeText),
    fill("maximized", isMaximized, (v) => (v ? "yes" : "no")),
    fill("focused", isFocused, (v) => (v ? "yes" : "no")),
    fill("scale", scaleFactor),
    fill("theme", theme),
    fill("monitors", availableMonitors, monitorText),
  ]);
}

async function pageMenu() {
  const chose = (text) => () => show("choice", text);
  return Menu.new({
    items: [
      await MenuItem.new({ text: "New &candidate", action: chose("New candidate") }),
      await MenuItem.new({ text: "Open &shortlist", action: chose("Open shortlist") }),
      await PredefinedMenuItem.new({ item: "Separator" }),
      await CheckMenuItem.new({ text: "Show &archived", checked: false, action: chose("Show archived (toggled)") }),
    ],
  });
}

async function main() {
  if (!isHost()) {
    show("where", "Open this page in the Veskora CRM desktop program to see its answers.");
    return;
  }
  show("where", "Running in the desktop shell.");
  await Promise.all([
    fill("name", getName),
    fill("version", getVersion),
    fill("identifier", getIdentifier),
    fill("bundle", getBundleType, (v) => v ?? "not packaged"),
    refreshWindow(),
  ]);
  window.addEventListener("resize", refreshWindow);
  window.addEventListener("focus", refreshWindow);
  window.addEventListener("blur", refreshWindow);

  let menu;
  try {
    menu = await pageMenu();
  } catch (error) {
    show("choice", `the menu could not be made: ${error}`);
    return;
  }
  const open = (event) => { event.preventDefault(); menu.popup().catch((e) => show("choice", String(e))); };
  document.getElementById("menu-area").addEventListener("contextmenu", open);
  document.getElementById("menu-button").addEventListener("click", open);
}

main();

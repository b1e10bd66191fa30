// The development page: shows what the desktop shell answers through the bridge.
import { isHost, getName, getVersion, getIdentifier, getBundleType, innerSize } from "./client/index.js";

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
    fill("size", innerSize, (s) => `${s.width} \u00d7 ${s.height} physical pixels`),
  ]);
  window.addEventListener("resize", () => fill("size", innerSize, (s) => `${s.width} \u00d7 ${s.height} physical pixels`));
}

main();

// Leaving in the middle of a module: the page asks first, and a trainee who reloaded anyway is
// told, at the next start, that the run was not finished.
const KEY = 'trainer/unfinished-run';

function guard(event) {
  event.preventDefault();
  // Older browsers ask only when this is set.
  event.returnValue = '';
}

export class LeaveGuard {
  // `onChange(inModule)` is told each time the page goes into a module or out of one.
  constructor(onChange = () => {}) {
    this.inModule = false;
    this.scene = '';
    this.onChange = onChange;
  }

  // What the previous page left behind: { scene, at } of a run left in a module, or null.
  static leftUnfinished() {
    try {
      const text = localStorage.getItem(KEY);
      localStorage.removeItem(KEY);
      return text ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  }

  // Each frame: whether the host's active scene is part of a module.
  update(inModule, scene) {
    if (inModule === this.inModule && (!inModule || scene === this.scene)) return;
    if (inModule !== this.inModule) this.onChange(inModule);
    this.inModule = inModule;
    this.scene = scene;
    try {
      if (inModule) localStorage.setItem(KEY, JSON.stringify({ scene, at: Date.now() }));
      else localStorage.removeItem(KEY);
    } catch {
      // Without storage the page still asks; it cannot tell the next start.
    }
    if (inModule) window.addEventListener('beforeunload', guard);
    else window.removeEventListener('beforeunload', guard);
  }
}

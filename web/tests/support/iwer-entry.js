// Put in the page before it loads: the emulated headset takes over from the browser's own
// navigator.xr, with both controllers. Its display starts at 90 Hz, so a page that asks for
// another rate shows it. Its input classes are there for a test to make a transient input.
import { XRDevice, XRInputSource, XRInputSourceEvent, XRInputSourcesChangeEvent, XRSpace, metaQuest3 } from 'iwer';

const device = new XRDevice({ ...metaQuest3, internalNominalFrameRate: 90 });
device.installRuntime({ forceInstall: true });
window.xrDevice = device;
window.iwer = { XRInputSource, XRInputSourceEvent, XRInputSourcesChangeEvent, XRSpace };

// Put in the page before it loads: the emulated headset takes over from the browser's own
// navigator.xr, with both controllers.
import { XRDevice, metaQuest3 } from 'iwer';

const device = new XRDevice(metaQuest3);
device.installRuntime({ forceInstall: true });
window.xrDevice = device;

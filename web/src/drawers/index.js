// The drawers, one per kind of the view: a new kind of drawable is a module here and a line below.
import control from './control.js';
import image from './image.js';
import line from './line.js';
import mesh from './mesh.js';
import panel from './panel.js';
import particles from './particles.js';
import reticle from './reticle.js';
import sound from './sound.js';
import text from './text.js';
import video from './video.js';

export const DRAWERS = [panel, control, text, mesh, video, line, reticle, particles, sound, image];

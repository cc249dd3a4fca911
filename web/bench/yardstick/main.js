// The plainest page that plays a clip round the viewer: one video element on a VideoTexture on
// the inside of a sphere, a camera at its centre, and a render each animation frame. The page
// benchmark measures the trainer's page against it. The clip is ?clip=URL; ?antialias=0 turns
// antialiasing off.
import * as THREE from 'three';

const params = new URLSearchParams(location.search);
const video = document.createElement('video');
video.muted = true;
video.loop = true;
video.playsInline = true;
video.crossOrigin = 'anonymous';
video.src = params.get('clip');

const renderer = new THREE.WebGLRenderer({ antialias: params.get('antialias') !== '0' });
renderer.setSize(innerWidth, innerHeight);
document.body.appendChild(renderer.domElement);

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(70, innerWidth / innerHeight, 0.05, 1000);
const texture = new THREE.VideoTexture(video);
texture.colorSpace = THREE.SRGBColorSpace;
const sphere = new THREE.Mesh(new THREE.SphereGeometry(1, 64, 32).scale(-1, 1, 1), new THREE.MeshBasicMaterial({ map: texture }));
scene.add(sphere);

addEventListener('resize', () => {
  camera.aspect = innerWidth / innerHeight;
  camera.updateProjectionMatrix();
  renderer.setSize(innerWidth, innerHeight);
});

video.play();
renderer.setAnimationLoop(() => renderer.render(scene, camera));

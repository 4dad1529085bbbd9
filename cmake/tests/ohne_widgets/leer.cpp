// Minimal unit that needs no header: its one function just returns 0.
int vq_probe() { return 0; }

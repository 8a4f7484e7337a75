// Project layer: project model and files, data text reading.

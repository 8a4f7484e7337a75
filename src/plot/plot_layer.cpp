// Graph layer over QCustomPlot.

"""Measurement data for the logger's screen readers, drawn with tools.render."""

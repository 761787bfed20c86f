# The front ends.

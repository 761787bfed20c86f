# The application shell.

# The phone's own search path for a login shell: its programs are phone paths.
setenv PATH /bin:/sbin

@echo off
rem Removes the registration of both modules of this package, and the disc-access
rem libraries register.cmd put in the common program-files folders; run it as administrator.
call "%~dp0register.cmd" /u
exit /b %errorlevel%

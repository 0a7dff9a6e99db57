@echo off
rem Removes the registration of both modules of this package; run it as administrator.
call "%~dp0register.cmd" /u
exit /b %errorlevel%

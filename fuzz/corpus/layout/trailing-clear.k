a = 1;
clear saveVarsKvd;
% trailing note
clear saveVarsKvd;

